# A script: copies LIBRARY into FOLDER and writes the appdata.json that names it.
file(COPY ${LIBRARY} DESTINATION ${FOLDER})
file(SHA256 ${LIBRARY} hash)
cmake_path(GET LIBRARY FILENAME name)
file(WRITE ${FOLDER}/appdata.json "{\n\t\"so_name\": \"${name}\",\n\t\"hash\": \"${hash}\"\n}\n")
