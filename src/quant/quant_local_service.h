// Forwarding header: the quant service lives in quant/service/.
#pragma once
#include "quant/service/quant_local_service.h"
