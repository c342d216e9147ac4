<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi">
<context>
    <name>Vistrel</name>
    <message>
        <source>Keep this display setting?</source>
        <translation>Giữ thiết lập màn hình này?</translation>
    </message>
    <message>
        <source>Going back in %1 seconds</source>
        <translation>Sẽ hoàn tác sau %1 giây</translation>
    </message>
    <message>
        <source>Go Back</source>
        <translation>Hoàn tác</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Giữ lại</translation>
    </message>
</context>
</TS>
