// Dead positions: material with which neither side can ever mate, whatever is played.
#pragma once
#include "board/position.h"

// Bare kings, a lone knight against a bare king, or bishops only with every bishop on squares
// of one colour. Such a position is drawn by the rules of the game.
bool IsDeadPosition(const Position& pos);
