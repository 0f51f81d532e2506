#include "result_summary.h"
