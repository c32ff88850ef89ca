/*
 * Supplies the wording that steps hand to stepFailed in pairs: a message for the user, then a
 * detail that narrows down the cause. One message serves several details, so its wording has to
 * suit them all. Being inline, each text is a single object however many sources include it. Where
 * a text holds %1, the marker must survive rewording, since QString::arg cannot place its value
 * without it.
 */
#pragma once
// The fixed Chinese texts of the worker's failure reports.

#include <QString>

// Messages: what the user reads first.
inline const QString kUpdateInfoFailed = QStringLiteral("获取更新信息错误，请联系客服！");
// Package installation pairs this with a failure to create the install or staging folder, and with
// a journal that cannot be written.
inline const QString kCreateFileFailed = QStringLiteral("创建文件失败，请确认是否拥有管理员权限！");
inline const QString kDownloadFailed = QStringLiteral("下载文件失败，请确认网络正常！");
// Blames the package: it did not open as an archive, or an entry could not be read or decoded.
inline const QString kUnpackFailed = QStringLiteral("解压文件失败，请联系客服！");
// Blames the install folder: a target that cannot be opened or written, an entry path refused, or
// too little disk space.
inline const QString kInstallFileFailed =
    QStringLiteral("安装文件失败，请关闭客户端并确认是否拥有管理员权限！");
inline const QString kPackageDamaged = QStringLiteral("安装包已损坏，请确认网络正常后重新安装！");
inline const QString kPackageForged = QStringLiteral("安装包签名验证失败，请联系客服！");
// Goes with kInstallPathTooLong when the archive layer refuses the staging folder as its base.
inline const QString kInstallPathTooLongAdvice =
    QStringLiteral("安装路径过长，请选择较短的安装路径后重试！");
inline const QString kPackageRedirectRefused = QStringLiteral("安装包下载地址异常，请联系客服！");

// Details.
inline const QString kJsonParseFailed = QStringLiteral("Json解析失败");
inline const QString kNoPackageAddress = QStringLiteral("更新信息中没有安装包地址");
inline const QString kUpdateInfoTooLarge = QStringLiteral("更新信息过大");
inline const QString kPackageAddressNotHttps = QStringLiteral("安装包地址不是安全的HTTPS地址");
inline const QString kPackageHostNotAllowed = QStringLiteral("安装包地址不在允许的下载域名内");
inline const QString kPackageDigestMalformed = QStringLiteral("更新信息中的安装包校验值格式错误");
inline const QString kReleaseNotSigned = QStringLiteral("更新信息中没有签名的发布声明");
inline const QString kReleaseMalformed = QStringLiteral("更新信息中的发布声明格式错误");
inline const QString kReleaseSignatureMalformed =
    QStringLiteral("更新信息中的发布声明签名格式错误");
inline const QString kReleaseSignatureInvalid = QStringLiteral("发布声明签名无效");
inline const QString kReleaseExpired = QStringLiteral("发布声明已过期");
inline const QString kReleaseOlderThanInstalled = QStringLiteral("发布声明的版本低于已安装的版本");
inline const QString kPackageRedirectNotAllowed = QStringLiteral("安装包下载被转到不允许的地址");
inline const QString kPackageDigestMismatch = QStringLiteral("安装包校验值不符");
inline const QString kPackageSizeMismatch = QStringLiteral("安装包大小不符");
// As a detail in package installation, this means the journal for the switching phase was not
// written; the staged update is then discarded.
inline const QString kWriteFileFailed = QStringLiteral("写文件失败");
inline const QString kCreateInstallFolderFailed = QStringLiteral("创建安装目录失败");
inline const QString kPackageNotArchive = QStringLiteral("安装包不是有效的压缩文件");
inline const QString kInstallPathTooLong = QStringLiteral("安装路径过长");
inline const QString kTransferStalled = QStringLiteral("网络传输超时");
inline const QString kResumeRangeWrong = QStringLiteral("服务器续传的内容与请求不符");
// Filled with the HTTP status code.
inline const QString kUnexpectedStatus = QStringLiteral("服务器返回HTTP状态码%1");
// Filled with the entry's name.
inline const QString kEntryWriteFailed = QStringLiteral("写入文件失败：%1");
// Filled with the entry's name.
inline const QString kEntryDataFailed = QStringLiteral("读取安装包中的%1失败");
inline const QString kDirectoryDigestMismatch = QStringLiteral("安装包目录校验值不符");
// Filled with the entry's name.
inline const QString kEntryContentMismatch = QStringLiteral("安装包中%1的内容校验失败");
// Filled with the entry's position, counted from 1.
inline const QString kEntryReadFailed = QStringLiteral("读取安装包第%1项失败");
// Filled with the megabytes the install needs free on the install folder's volume.
inline const QString kNotEnoughDiskSpace = QStringLiteral("磁盘空间不足，安装需要%1MB可用空间");
inline const QString kUpdateJournalDamaged = QStringLiteral("上次更新的记录已损坏");
// Reported when the switch neither finished nor was undone, so the journal remains for the next
// start.
inline const QString kUpdateStuck =
    QStringLiteral("更新未能完成也未能还原，请关闭客户端后重新运行安装程序");
