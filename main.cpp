#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

/*
 * Whether standard input is a file, which can give back what a stream read
 * past the character by seeking back to just after it.  Windows lets a
 * pipe seek, to no effect, so there only a file on disk counts.
 */
static bool
seekable()
{
#ifdef _WIN32
	struct _stat64 st;
	return _fstat64(0, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
	return lseek(0, 0, SEEK_CUR) != -1;
#endif
}

static bool
terminal()
{
#ifdef _WIN32
	return _isatty(0);
#else
	return isatty(0);
#endif
}

/*
 * Ask for one character on standard input and say, in Romanian, whether it
 * is an uppercase letter, a lowercase letter or not a letter.  Letters are
 * the 26 unaccented Latin ones, told apart by their ASCII codes alone.
 */
int
main()
{
	bool file = seekable();

	/*
	 * From a file or a terminal, the streams read and write a block at a
	 * time and need not keep in step with C stdio, which would cost a
	 * call into the C library for every byte.  std::cin stays tied to
	 * std::cout, so the prompt is still flushed before the read.  A
	 * terminal's line is the program's: the rest of it, left unread,
	 * would reach the shell as a command.
	 *
	 * From anything else, a pipe, a FIFO or a socket, nothing read can be
	 * given back, so nothing past the character may be read.  libstdc++
	 * cannot turn a stream's own buffer off once it is open, but std::cin
	 * in step with C stdio reads through stdin, which unbuffered reads
	 * one byte at a time.
	 */
	if (file || terminal())
		std::ios_base::sync_with_stdio(false);
	else
		std::setvbuf(stdin, nullptr, _IONBF, 0);

#ifdef _WIN32
	/*
	 * Read bytes, not text.  In text mode the runtime drops the CR of
	 * each CR LF, and the stream's position no longer counts the bytes
	 * of the file, so the rest could not be left where the character
	 * was taken.  CR, LF and Ctrl-Z are answered the same either way.
	 */
	_setmode(_fileno(stdin), _O_BINARY);
#endif

	/* End of input, or a failed read, leaves c as it is: not a letter. */
	char c = '\0';

	std::cout << "c=";
	std::cin >> c;

	/*
	 * From a file, the stream has read a block ahead.  tellg() is the
	 * position just after c; seeking to it drops what the buffer holds
	 * and moves the file's offset back there, so that whoever reads the
	 * file next gets the rest.
	 */
	if (file) {
		std::streampos rest = std::cin.tellg();
		if (rest != std::streampos(-1))
			std::cin.seekg(rest);
	}

	if (c >= 'A' && c <= 'Z')
		std::cout << c << " este majuscula";
	else if (c >= 'a' && c <= 'z')
		std::cout << c << " este litera mica";
	else
		std::cout << "Nu este litera";

	std::cout.flush();
	return std::cout ? 0 : 1;
}
