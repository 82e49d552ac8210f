// The prsht declarations; see win/prsht.h.
#pragma once

#include <win/prsht.h>
