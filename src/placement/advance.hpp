// One step of the show. The operation itself is Show::advance; this header only
// gathers what the step is made of for readers looking in the placement folder.
#pragma once

#include "app/show.hpp"
#include "placement/best_fit.hpp"
#include "placement/cascade.hpp"
