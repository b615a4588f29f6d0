# shellcheck shell=sh
# The program's texts, as it writes them: the prompt; what follows an
# uppercase letter and a lowercase one, after the letter itself; and the
# answer for anything else.  The one place that the tests take them from:
# the tables of cases and the shell tests source this, and the Python
# tests read it with testlib.texts().
# shellcheck disable=SC2034 # for those who source it
prompt='c='
upper=' este majuscula'
lower=' este litera mica'
none='Nu este litera'
