// Starts the Windows program that its arguments name with no standard input
// handle at all, as a Windows parent can, standard output and standard
// error its own, and exits with the program's exit status; 125 if the
// program cannot be started.
#include <windows.h>

#include <string>

int
main(int argc, char **argv)
{
	std::string command;
	for (int i = 1; i < argc; i++) {
		if (i > 1)
			command += ' ';
		command += '"';
		command += argv[i];
		command += '"';
	}

	STARTUPINFOA start = {};
	start.cb = sizeof start;
	start.dwFlags = STARTF_USESTDHANDLES;
	start.hStdInput = INVALID_HANDLE_VALUE;
	start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	SetHandleInformation(start.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
	SetHandleInformation(start.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

	PROCESS_INFORMATION child;
	if (argc < 2 || !CreateProcessA(nullptr, &command[0], nullptr, nullptr,
	    TRUE, 0, nullptr, nullptr, &start, &child))
		return 125;
	DWORD status = 125;
	WaitForSingleObject(child.hProcess, INFINITE);
	GetExitCodeProcess(child.hProcess, &status);
	return static_cast<int>(status);
}
