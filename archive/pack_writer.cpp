#include "archive/pack_writer.h"
