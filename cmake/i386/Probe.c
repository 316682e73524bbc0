/* Answers "i386" when it runs as a 32-bit x86 program: scripts/run-i386.sh
   runs it to find out whether the kernel runs the 32-bit tree's programs. */
#include <stdio.h>

int main (void)
{
#if defined(__i386__)
    puts (sizeof (void*) == 4 ? "i386" : "?");
#else
    puts ("?");
#endif
    return 0;
}
