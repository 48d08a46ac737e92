// The AddressSanitizer settings every libFuzzer target starts with (an
// ASAN_OPTIONS variable still overrides them). Freed blocks wait in a
// quarantine of 32 MB rather than 256 MB before reuse: the targets build and
// drop whole view trees and databases for every input, and a quarantine that
// large keeps them working on cold memory at a fraction of the speed, while a
// block freed and then used within an input is still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }
