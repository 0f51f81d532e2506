#include "arff.h"
