# Run after the framework has written the LV2 bundle's Turtle: the generator only knows
# "lv2:Plugin" and "lv2:InstrumentPlugin", so the plug-in's effect class is added here.
#   cmake -DTTL=<bundle>/dsp.ttl -DURI=<plugin uri> -DCLASS=lv2:WaveshaperPlugin -P Lv2PluginClass.cmake
file(READ "${TTL}" ttl)
set(statement "<${URI}> a ${CLASS} .")
string(FIND "${ttl}" "${statement}" found)
if(found EQUAL -1)
    file(APPEND "${TTL}" "\n${statement}\n")
endif()
