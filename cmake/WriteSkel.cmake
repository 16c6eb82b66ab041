# A script: copies LIBRARY into FOLDER, in place of an earlier build's, and writes the appdata.json that names it.
file(GLOB earlier_builds ${FOLDER}/*.dll)
file(REMOVE ${earlier_builds} ${FOLDER}/appdata.json)
file(COPY ${LIBRARY} DESTINATION ${FOLDER})
file(SHA256 ${LIBRARY} hash)
cmake_path(GET LIBRARY FILENAME name)
file(WRITE ${FOLDER}/appdata.json "{\n\t\"so_name\": \"${name}\",\n\t\"hash\": \"${hash}\"\n}\n")
