#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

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

#ifdef _WIN32
	/*
	 * In text mode the stream's position would not count the CRs that
	 * the runtime drops, so the input could not be put back where the
	 * character was taken.  CR, LF and Ctrl-Z get the same answers as
	 * bytes as they do as text.
	 */
	_setmode(_fileno(stdin), _O_BINARY);
#endif

	/* End of input, or a failed read, leaves c as it is: not a letter. */
	char c = '\0';

	std::cout << "c=";
	std::cin >> c;

	/*
	 * The stream has read ahead.  Where the input is a file, leave its
	 * offset just after c, so that whoever reads next gets the rest.
	 */
	std::streampos rest = std::cin.tellg();
	if (rest != std::streampos(-1))
		std::cin.seekg(rest);

	if (c >= 'A' && c <= 'Z')
		std::cout << c << " este majuscula";
	else if (c >= 'a' && c <= 'z')
		std::cout << c << " este litera mica";
	else
		std::cout << "Nu este litera";

	std::cout.flush();
	return std::cout ? 0 : 1;
}
