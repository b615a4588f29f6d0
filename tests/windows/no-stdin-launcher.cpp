// Starts the Windows program that its arguments name with no standard input
// handle at all, as a Windows parent can, standard output and standard
// error its own, and exits with the program's exit status; 125 if the
// program cannot be started.
#include <windows.h>

int
main()
{
	// The child's command line is the rest of this one, taken as UTF-16:
	// its ANSI form, and argv, lose the letters of a folder's name that
	// the code page lacks.
	wchar_t *command = GetCommandLineW();
	bool quoted = false;
	for (; *command && (quoted || (*command != L' ' && *command != L'\t')); command++)
		if (*command == L'"')
			quoted = !quoted;
	while (*command == L' ' || *command == L'\t')
		command++;

	STARTUPINFOW start = {};
	start.cb = sizeof start;
	start.dwFlags = STARTF_USESTDHANDLES;
	start.hStdInput = INVALID_HANDLE_VALUE;
	start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
	start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	SetHandleInformation(start.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
	SetHandleInformation(start.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

	PROCESS_INFORMATION child;
	if (!*command || !CreateProcessW(nullptr, command, nullptr, nullptr,
	    TRUE, 0, nullptr, nullptr, &start, &child))
		return 125;
	DWORD status = 125;
	WaitForSingleObject(child.hProcess, INFINITE);
	GetExitCodeProcess(child.hProcess, &status);
	return static_cast<int>(status);
}
