// Ids of the wizard pages: dialog templates, controls, strings, window messages.
#pragma once
