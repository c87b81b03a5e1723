#include "ThumbnailE2ESupport.h"

#include <glib.h>

namespace murel::testing {

CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    char** variables = g_get_environ();
    for (const auto& [name, value] : environment)
        variables = g_environ_setenv(variables, name.c_str(), value.c_str(), TRUE);
    gchar* output = nullptr;
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    CommandResult result;
    if (g_spawn_sync(nullptr, arguments.data(), variables, G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr, &output, &errors, &status, &error)) {
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.output = output ? output : "";
        result.errors = errors ? errors : "";
    } else {
        result.errors = error->message;
        g_error_free(error);
    }
    g_free(output);
    g_free(errors);
    g_strfreev(variables);
    return result;
}

}  // namespace murel::testing
