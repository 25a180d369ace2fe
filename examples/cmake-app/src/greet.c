/* The application's own DLL: it names itself, so that a run shows it was loaded. */
__declspec(dllexport) const char* greetingWord(void) { return "hello from greet.dll"; }
