#define _DEFAULT_SOURCE
#include <sys/resource.h>
#include <sys/wait.h>

#include <stdio.h>
#include <unistd.h>

/*
 * Run a program and print its peak memory, in KiB, on standard error; exit
 * with its status.  Linux keeps a process's peak memory across exec, so a
 * program started straight from a large process would report that
 * process's peak: the program is started from this small one instead.
 *
 * usage: peak PROGRAM [ARG...]
 */
int
main(int argc, char *argv[])
{
	struct rusage ru;
	int status;
	pid_t pid;

	if (argc < 2) {
		fputs("usage: peak PROGRAM [ARG...]\n", stderr);
		return 2;
	}
	if ((pid = fork()) == 0) {
		execv(argv[1], argv + 1);
		_exit(127);
	}
	if (pid == -1 || wait4(pid, &status, 0, &ru) == -1)
		return 2;
	fprintf(stderr, "%ld\n", ru.ru_maxrss);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
