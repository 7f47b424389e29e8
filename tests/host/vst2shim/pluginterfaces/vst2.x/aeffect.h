// See aeffectx.h beside this file: both names lead to the same declarations.
#pragma once
#include "aeffectx.h"
