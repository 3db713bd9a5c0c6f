#include "demo.h"
  #  include <chrono>
