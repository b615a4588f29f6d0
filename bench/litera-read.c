#define _POSIX_C_SOURCE 200809L
#include <string.h>
#include <unistd.h>

/*
 * The program's job with read(0, &c, 1) and nothing else, from any input:
 * what a reader that takes nothing past the character cannot do with
 * less, the floor that the benchmark measures the program's reads from a
 * pipe against.
 */
int
main(void)
{
	char answer[32] = "Nu este litera";
	char c = '\0';
	ssize_t n;

	if (write(1, "c=", 2) != 2)
		return 1;
	while ((n = read(0, &c, 1)) == 1 && (c == ' ' || (c >= '\t' && c <= '\r')))
		;
	if (n == 1 && c >= 'A' && c <= 'Z') {
		answer[0] = c;
		strcpy(answer + 1, " este majuscula");
	} else if (n == 1 && c >= 'a' && c <= 'z') {
		answer[0] = c;
		strcpy(answer + 1, " este litera mica");
	}
	return write(1, answer, strlen(answer)) == (ssize_t)strlen(answer) ? 0 : 1;
}
