#pragma once

#include "app/Station.h"

namespace lumiro
{
// Asks, after a station was killed while recording a gig, whether to play its
// loop again and whether to keep its recording. Message thread; returns at
// once, the answer is carried out when the user gives it.
void askAboutUnfinishedGig(Station& station);

} // namespace lumiro
