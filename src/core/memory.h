// Freed memory handed back to the system. The allocator keeps what a
// program frees for its next requests, and the memory that threads free
// stays with the arena of the thread that took it: after a phase that made
// and dropped many blocks on the threads (the values kept by the walk of
// the data file, the pieces of the temporary-file lines), most of it would
// stay resident, unused, for the rest of the run.
#ifndef QEN_MEMORY_H_
#define QEN_MEMORY_H_

namespace qen {

// Gives the whole free pages of every arena back to the system (their
// addresses stay reserved and are filled again on use). Costs a walk over
// the free blocks: for after a phase, not within one. Does nothing where
// the allocator offers no such call.
void Return_free_memory();

}  // namespace qen

#endif  // QEN_MEMORY_H_
