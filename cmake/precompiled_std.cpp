// Nothing of its own: the target that compiles this file exists to build
// the precompiled standard headers that the libraries reuse.
