#include "ixgbe_ethdev.h"
