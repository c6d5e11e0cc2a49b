// parsexml: the event-driven XML reader over expat.
#pragma once
