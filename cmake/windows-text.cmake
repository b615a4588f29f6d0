# A text file as Windows opens it: cmake -D from=FILE -D to=FILE.txt -P
# windows-text.cmake writes FILE with CR LF line ends, which Notepad before
# Windows 10 needs.
file(READ ${from} text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${to} "${text}")
