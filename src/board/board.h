// Chief header of the board: the position record, moves and the attack lookups.
#pragma once
#include "board/attacks.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/types.h"
