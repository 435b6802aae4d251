// Included ahead of every ARM source. The compiler reaches a hidden symbol relative to the program
// counter; any other would need a global offset table, which nothing would correct at run time.
#pragma once
#pragma GCC visibility push(hidden)
