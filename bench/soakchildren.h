#pragma once

// The processes a benchmark leaves running: every descendant of this process, found
// through /proc.

#include <QStringList>

namespace velmo::bench {

// Makes this process the parent of any orphan among its descendants, so that a
// grandchild whose own parent was killed (an engine child's helpers, say) stays in
// sight instead of passing to init. False when the kernel refuses.
bool adoptOrphans();

// The descendants still running after up to `graceMs`, one "pid name: command line"
// each. Exited children nobody collects (orphans adopted here have no one else) are
// collected on the way and told in `collected`.
QStringList survivingDescendants(int graceMs, QStringList* collected = nullptr);

} // namespace velmo::bench
