#include <iostream>

/*
 * Ask for one character on standard input and say, in Romanian, whether it
 * is an uppercase letter, a lowercase letter or not a letter.  Letters are
 * the 26 unaccented Latin ones, told apart by their ASCII codes alone.
 */
int
main()
{
	/*
	 * The streams need not keep in step with C stdio, which nothing here
	 * uses; left in step, every byte read or written would go through a
	 * call into the C library.  std::cin stays tied to std::cout, so the
	 * prompt is still flushed before the read.
	 */
	std::ios_base::sync_with_stdio(false);

	/* End of input, or a failed read, leaves c as it is: not a letter. */
	char c = '\0';

	std::cout << "c=";
	std::cin >> c;
	if (c >= 'A' && c <= 'Z')
		std::cout << c << " este majuscula";
	else if (c >= 'a' && c <= 'z')
		std::cout << c << " este litera mica";
	else
		std::cout << "Nu este litera";

	std::cout.flush();
	return std::cout ? 0 : 1;
}
