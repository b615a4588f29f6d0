#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <unistd.h>

/*
 * The program's job written in C with stdio, for the benchmark to measure
 * the program against.  From a file, stdio reads a block ahead, and at
 * exit glibc seeks the file back to just after what was taken, as the
 * program does itself.  From a pipe, which cannot seek, stdio is made to
 * read a byte at a time, as the program's stream does, and takes nothing
 * past the character.
 */
int
main(void)
{
	char c = '\0';

	if (!isatty(0) && lseek(0, 0, SEEK_CUR) == -1)
		setvbuf(stdin, NULL, _IONBF, 0);
	fputs("c=", stdout);
	fflush(stdout);
	if (scanf(" %c", &c) != 1)
		c = '\0';
	if (c >= 'A' && c <= 'Z')
		printf("%c este majuscula", c);
	else if (c >= 'a' && c <= 'z')
		printf("%c este litera mica", c);
	else
		fputs("Nu este litera", stdout);
	return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}
