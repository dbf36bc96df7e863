#include "lwizard/res/resources.h"

void LwzRegisterResources() {}
