#pragma once
// The last steps of the program's shutdown, once the questions are
// answered, the notices off and the poller out of the database:
//
//   1. this computer's pending notices and those without a target leave
//      REDEMSG;
//   2. while this computer is the only one connected, the board's
//      in-memory tables OCUPADO, RESERVADO and MAPCHART are dropped (with
//      others connected they stay: the engine's MEMORY may be theirs);
//   3. the database closes (FechaBD, which also removes this computer's
//      REDEUSERS row) and the room board is freed; a failure of either
//      closes the database component itself and goes on;
//   4. the weekday backup is taken, whatever failed before it; a failure of
//      steps 1 and 2 then passes on.

#include <functional>

namespace quarvel {

class TDM;

void CloseDeskDatabase(TDM& dm, const std::function<void()>& freeBoard);

}  // namespace quarvel
