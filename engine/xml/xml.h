// xml: the face of the xml area — the XML writer, the solution, solution-pool
// and MIP-start XML files with their readers, and the event-driven XML reader
// over expat on which other readers build.
//   xmlwrite    the XmlWriter (indented, double-quoted attributes) and the
//               one-tag element writer (single-quoted attributes);
//   solxml      the solution, pool and MIP-start writers and their readers;
//   parsexml    the event reader (XmlHandlerSet) and its attribute helpers.
#pragma once

#include "xml/parsexml.h"
#include "xml/solxml.h"
#include "xml/xmlwrite.h"
