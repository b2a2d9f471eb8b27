// kelppoll start-up (placeholder until the entry lands).
int main() { return 0; }
