// Leaks LeakSanitizer finds inside system libraries, which are not ours to
// mend and would fail every run of a program that meets them.
//
// libdbus: a Qt program started without a session bus (as under Xvfb in the
// tests) has libdbus try to find one through the X server, and libdbus keeps
// the buffer it read for that attempt until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
