// The precompiled header's own source: test programs reuse the header.
