// cuts_neutral: the neutral answers of the cut separators whose owners are
// built later.  Each separator answers as when it finds nothing to separate:
// status 0, no cut added, no nonzeros, no bound changed.  Each definition is a
// weak stand-in (runtime/neutral.h).  No stand-in is left in this build.
