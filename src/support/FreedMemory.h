#pragma once

namespace tessarin {

// Hands the pages of freed memory back to the system. The allocator keeps freed blocks for
// reuse, and pages whose blocks lie among live ones it never returns by itself: after tens of
// thousands of snippets are deleted, the process would keep their size for good.
void returnFreedMemory();

} // namespace tessarin
