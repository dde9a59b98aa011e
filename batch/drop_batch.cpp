#include "batch/drop_batch.h"
