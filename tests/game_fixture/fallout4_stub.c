/* Stands in for Fallout4.exe in a test's game folder: only its version
   resource is ever read. */
int main(void) { return 0; }
