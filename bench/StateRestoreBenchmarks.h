#pragma once

/** Registers the benchmarks of restoring the worst stored blocks a host can hand over. */
void registerStateRestoreBenchmarks();
