#pragma once
// The commands about the control as a server: registering it for hosts,
// printing its type library, and drawing its face.
#include <string>
#include <vector>

int RegisterCommand(const std::vector<std::string>& args);
int UnregisterCommand(const std::vector<std::string>& args);
int TypelibCommand(const std::vector<std::string>& args);
int IconCommand(const std::vector<std::string>& args);
