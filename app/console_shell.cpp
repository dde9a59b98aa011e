#include "base/shell.h"
