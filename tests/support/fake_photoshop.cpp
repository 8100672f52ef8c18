// A stand-in for the editor's executable in the setup tool's tests. It is read (machine, version
// block) far more often than run; when a test runs it to be seen in the process list, it stays
// until its standard input reaches its end, which happens at the latest when the test that holds
// the other end of the pipe ends, so it never outlives its test.
#include <cstdio>

int main() {
  while (std::getchar() != EOF) {
  }
  return 0;
}
