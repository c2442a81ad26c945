// Pictures of the transfer page in each of its states, for docs/screenshots:
//   transfers-1-active.png    waiting, sending (bar, speed, time left), a folder
//                             "n of m files", paused, writing to the stick, verifying
//   transfers-2-ended.png     finished (verified), failed with its reason, skipped,
//                             cancelled, needs a decision
//   transfers-3-conflict.png  the sheet for a name that exists on the stick
//   transfers-4-details.png   a failed row's details with its retry
//   transfers-5-no-space.png  a copy refused for want of room, both figures
//   transfers-6-shutdown.png  the question before shutting down during a copy
//   transfers-7-verifying.png a copy being read back: its own bar, share, speed and
//                             time left, beside a verified one
// The first two show rows of each state side by side as the list draws them; the
// others come about through the window's own buttons with two stand-in sticks.
#pragma once

#include <QString>

class Widget;

// Returns the number of pictures that could not be made.
int shootTransferStates(Widget &window, const QString &outDir);
