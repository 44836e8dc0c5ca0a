#pragma once

namespace platform {

// Raises the soft limit on open descriptors to the hard limit, as programs that keep many
// connections open do: every running search holds a socket and its thread's wake-up descriptor,
// and desktops start programs with a soft limit of 1024. Returns the soft limit afterwards.
// The soft limit it found is kept for the programs that the process starts.
long RaiseDescriptorLimit();

// Between fork and exec: the new program gets the soft limit that the process was started with,
// as programs that use select() or walk every descriptor number break with a raised one. Makes
// system calls only, as a child of a process with threads may.
void GiveProgramTheStartingDescriptorLimit();

// How many more descriptors the process can open under its soft limit; 0 when not even the
// count can be taken for want of one.
int FreeDescriptors();

// A new thread's event loop cannot do without a descriptor (the process ends when it finds
// none), while a socket that cannot be had only fails its run. Both take theirs through this
// gate, one at a time, each only while enough stay free for the other:
// - a socket only while more than kKeptFreeBySockets are free, so threads can still start and
//   the program's own files (database, log) still open;
// - a new thread only while more than kKeptFreeByThreads are free, kept for those files.
// Whoever holds the gate has what the check found free until it lets go.
class DescriptorGate {
public:
    static constexpr int kKeptFreeBySockets = 32;
    static constexpr int kKeptFreeByThreads = 8;

    DescriptorGate();
    ~DescriptorGate();
    DescriptorGate(const DescriptorGate&) = delete;
    DescriptorGate& operator=(const DescriptorGate&) = delete;

    // True when more than keep descriptors are free now; the holder then takes one.
    bool Leaves(int keep);
};

} // namespace platform
