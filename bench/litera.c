#include <stdio.h>

/*
 * The program's job written in C with stdio, for the benchmark to measure
 * the program against.  Unlike the program, it does not give back what
 * stdio read ahead: a file's next reader starts wherever stdio stopped.
 */
int
main(void)
{
	char c = '\0';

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
