// Test programs are built as unity batches: several test files in one
// translation unit.  Each file keeps its local helpers in
// `namespace QB_FILE_NS { ... }`, which the build names uniquely per file in
// a batch, and which is the anonymous namespace in a build of single files.
#pragma once
#ifndef QB_FILE_NS
#define QB_FILE_NS
#endif
